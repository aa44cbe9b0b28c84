#include "CellViews.h"

namespace Vantreo {

void registerCellViews() {}

}  // namespace Vantreo
