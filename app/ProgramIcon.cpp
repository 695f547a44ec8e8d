#include "ProgramIcon.h"

#include <QString>

static void InitIconResources() {
    // The resources live in a static library: nothing pulls them in by itself.
    Q_INIT_RESOURCE(tachyboard);
}

QIcon ProgramIcon() {
    InitIconResources();
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/tachyboard-%1.png").arg(size), QSize(size, size));
    return icon;
}
