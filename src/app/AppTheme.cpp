/*
 * Builds the application's palette from fixed light colours and takes only the selection highlight
 * from the desktop palette passed in. The active, inactive and disabled groups get the same roles.
 * The disabled group differs only in using the pale grey for window text, text, button text and
 * placeholder.
 */
#include "AppTheme.h"

namespace Vantreo {

namespace {
const QColor text(0x1d, 0x1d, 0x1f);
const QColor secondaryText(0x6e, 0x6e, 0x73);
const QColor disabledText(0xaa, 0xaa, 0xaa);
const QColor surface(Qt::white);
const QColor alternateSurface(0xf5, 0xf5, 0xf7);
const QColor edge(0xd2, 0xd2, 0xd7);
}  // namespace

QPalette AppTheme::palette(const QPalette& desktop) {
    QPalette palette(text, surface);
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        const QColor foreground = disabled ? disabledText : text;
        palette.setColor(group, QPalette::Window, surface);
        palette.setColor(group, QPalette::WindowText, foreground);
        palette.setColor(group, QPalette::Base, surface);
        palette.setColor(group, QPalette::AlternateBase, alternateSurface);
        palette.setColor(group, QPalette::Text, foreground);
        palette.setColor(group, QPalette::PlaceholderText, disabled ? disabledText : secondaryText);
        palette.setColor(group, QPalette::Button, surface);
        palette.setColor(group, QPalette::ButtonText, foreground);
        palette.setColor(group, QPalette::ToolTipBase, surface);
        // Tooltip text stays dark in every group, the disabled one included.
        palette.setColor(group, QPalette::ToolTipText, text);
        palette.setColor(group, QPalette::Light, surface);
        palette.setColor(group, QPalette::Midlight, alternateSurface);
        palette.setColor(group, QPalette::Mid, edge);
        palette.setColor(group, QPalette::Dark, secondaryText);
        palette.setColor(group, QPalette::Shadow, text);
        palette.setColor(group, QPalette::BrightText, surface);
        // The highlight is copied group by group, so an inactive window keeps the desktop's own
        // inactive selection colour.
        palette.setColor(group, QPalette::Highlight, desktop.color(group, QPalette::Highlight));
        // Highlighted text is white in every group, whatever highlight the desktop supplies.
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    return palette;
}

}  // namespace Vantreo
