// The program's icon, drawn at the sizes window systems ask for.
#ifndef QUILLET_QUILLETICON_H
#define QUILLET_QUILLETICON_H

#include <QIcon>

namespace quillet {

// A blue invoice sheet with a red check mark, at 16, 32 and 48 pixels.
QIcon ProgramIcon();

}  // namespace quillet

#endif
