#include "main_control_table.h"

#include "bkup_control.h"
#include "hal_skbd.h"
#include "menu_control.h"
#include "net_api.h"
#include "play_main.h"
#include "ptz_control.h"
#include "rec_main.h"

namespace {
const control_getter kControlTable[] = {
    get_menu_control,      // 1 "menu": screens and popups
    get_recorder_control,  // 2 "recorder"
    get_player_control,    // 3 "player"
    get_backup_control,    // 4 "bakcup"
    get_network_module,    // 5 "network"
    get_ptz_control,       // 6 "ptz": init only
    get_skbd_control,      // 7 "skbd": system keyboard
    nullptr,               // end of the table
};
}  // namespace

const control_getter* main_control_table() { return kControlTable; }
