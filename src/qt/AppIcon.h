// The program's icon (icon 128), in every size that the resources carry.
#pragma once

#include <QIcon>

namespace tarnwick {

QIcon AppIcon();

}  // namespace tarnwick
