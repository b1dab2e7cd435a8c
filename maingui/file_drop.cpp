// file_drop: files dropped on a page from a file manager.
#include "maingui/file_drop.h"

#include <QDropEvent>

void acceptAsCopy(QDropEvent* event)
{
    if (event->possibleActions() & Qt::CopyAction) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->acceptProposedAction();
    }
}
