// Files and folders that this process has made and must not leave behind
// if it ends early: the scratch pairs of live sheets, a new file being
// written beside the file it will replace, kvt's private scratch folder.
// A fatal end and an interrupted run remove whatever is registered; a
// normal end unregisters each entry when its owner is done with it.
//
// The registry is kept in fixed slots prepared in advance, so that a signal
// handler can walk it without allocating or locking.
#pragma once

namespace vandrel {

// A descriptor given with the path is closed before the removal: some
// platforms refuse to remove a file that is still open.
void register_live_file(const char* path, int fd = -1);
void unregister_live_file(const char* path);
// A folder is removed after the files, when it is empty by then.
void register_live_folder(const char* path);
void unregister_live_folder(const char* path);

class Env;

// Closes and removes every registered entry and forgets them. Only what a
// signal handler may do: close, unlink, rmdir through `env`.
void remove_live_files(Env* env);

// From now on SIGINT, SIGTERM and SIGHUP (Ctrl+C and closing the console on
// Windows) remove the registered entries and end the process with status
// 128 + the signal number. The handler is set and does its removal through
// `env`, which must outlive the process's run.
void remove_live_files_on_interrupt(Env* env);

}  // namespace vandrel
