#pragma once

namespace Vantreo {

// Tells the tables how to make the application's cell views by identifier; safe to call any number of times.
void registerCellViews();

}  // namespace Vantreo
