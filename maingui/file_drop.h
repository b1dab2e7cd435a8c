// file_drop: files dropped on a page from a file manager.
#pragma once

class QDropEvent;

// Takes a drag or drop of files as a copy, never a move: after a move the file manager deletes the files, which stay
// where the user keeps them. Only a drag that offers no copy is taken as it is proposed.
void acceptAsCopy(QDropEvent* event);
