#include "main_live_cursor.h"

// The cursor is not built yet.
void handle_cursor_key(dvr_message* msg, int mode) {}
void ptz_tile_mark(int on) {}
void show_pb_live_tiles(dvr_message* msg) {}
