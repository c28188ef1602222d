// The backup-data search: the native backups on the device chosen in the
// search menu, five to a page, the spans and cameras of the one the operator
// ticks, a start date and time inside it, and playback of it (the player
// gets a PLAY_BUPARA record with msg_new_search_backup).
//
// The file names come from the medium (outside input): every listed file
// keeps its own display text, however many the medium holds, and names are
// copied bounded.
#pragma once

struct menu_desc;
struct dvr_message;

menu_desc* get_search_backup_menu();

void seach_backup_initfunc();
void seach_backup_enterfunc();
int seach_backup_action(dvr_message* msg);
// Keeps the chosen start time inside the current file's span: the time of
// the six fields when it lies inside, otherwise the file's start (and the
// fields follow it).
void choosedate();
