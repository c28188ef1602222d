// File transfer over the user channel: firmware upload, configuration import
// and export.
//
// Only the session thread's entry exists yet; it does nothing until the file
// transfer is built.
#pragma once

struct user_session;

// LOCAL_UPDATE_DONE: an upload ended (`session` null after a failed one);
// `path` is the received file's path.
void network_update_done(user_session* session, const char* path);
