/*
 * Registers the certificate cell factory only once: a function-local static makes repeated calls
 * do nothing.
 */
#include "CellViews.h"

#include "CertView.h"
#include "qt/TableView.h"

namespace Vantreo {

void registerCellViews() {
    static const bool registered = [] {
        TableView::registerCell("CertificateTableCellView", [] { return new CertView; });
        return true;
    }();
    static_cast<void>(registered);
}

}  // namespace Vantreo
