#include "ProgramIcon.h"

#include <QString>


QIcon programIcon() {
    // The resources live in a static library: nothing pulls them in by itself.
    Q_INIT_RESOURCE(tachyboard);
    QIcon icon;
    for (int size : {16, 32, 48, 64})
        icon.addFile(QStringLiteral(":/icons/tachyboard-%1.png").arg(size), QSize(size, size));
    return icon;
}
