#include "menu_popup.h"

#include "layer_surface.h"

#include <QGuiApplication>

#include <linux/input-event-codes.h>

namespace wayland {

MenuPopup::MenuPopup(LayerSurface &parent, std::vector<MenuRow> menuRows, QPoint at,
                     uint32_t grabSerial)
    : parent(parent)
    , rows(std::move(menuRows))
    , font(QGuiApplication::font())
    , layout(layOutMenu(rows, font))
{
    // A layer surface that asks for no keyboard gets none, and nor would its menu.
    parent.wantKeyboard(true);
    SurfaceEvents &events = *this;
    popup = std::make_unique<Popup>(parent, events, at, layout.size, grabSerial);
}

MenuPopup::~MenuPopup()
{
    popup.reset();
    parent.wantKeyboard(false);
}

void MenuPopup::configured(QSize)
{
    redraw();
}

void MenuPopup::scaleChanged()
{
    redraw();
}

void MenuPopup::redraw()
{
    stale = true;
    if (popup->size().isEmpty() || popup->framePending())
        return;
    const QImage picture
        = drawMenu(layout, rows, lit, font, QGuiApplication::palette(), popup->scale());
    // Drawn whole; one asked for while a frame is on its way follows it.
    stale = !popup->present(picture, picture.rect());
}

void MenuPopup::frameDone()
{
    if (stale)
        redraw();
}

void MenuPopup::highlight(std::optional<int> row)
{
    if (row == lit)
        return;
    lit = row;
    redraw();
}

void MenuPopup::closed()
{
    if (done)
        return;
    done = true;
    emit dismissed();
}

void MenuPopup::choose(int row)
{
    if (done)
        return;
    done = true;
    emit chosen(row);
}

void MenuPopup::pointerEntered(QPointF at, uint32_t)
{
    highlight(menuRowAt(layout, rows, at.toPoint()));
}

void MenuPopup::pointerMoved(QPointF at, uint32_t)
{
    highlight(menuRowAt(layout, rows, at.toPoint()));
}

void MenuPopup::pointerLeft()
{
    highlight(std::nullopt);
}

void MenuPopup::pointerButton(uint32_t button, bool pressed, uint32_t, uint32_t)
{
    // Chosen on the release, as menus do: the press that opened the menu is not a choice.
    if (pressed || (button != BTN_LEFT && button != BTN_RIGHT))
        return;
    if (lit)
        choose(*lit);
}

void MenuPopup::keyPressed(uint32_t key, bool control)
{
    switch (key) {
    case KEY_ESC:
        closed();
        break;
    case KEY_UP:
        highlight(nextMenuRow(rows, lit, -1));
        break;
    case KEY_DOWN:
        highlight(nextMenuRow(rows, lit, +1));
        break;
    case KEY_ENTER:
    case KEY_KPENTER:
    case KEY_SPACE:
        if (lit)
            choose(*lit);
        break;
    case KEY_Q:
        if (control && !done) {
            done = true;
            emit quitAsked();
        }
        break;
    default:
        break;
    }
}

ToolTipPopup::ToolTipPopup(LayerSurface &parent, const QString &text, QPoint at)
    : shown(text)
    , font(QGuiApplication::font())
{
    SurfaceEvents &events = *this;
    popup = std::make_unique<Popup>(parent, events, at, toolTipSize(text, font), std::nullopt);
    popup->setInputRegion(QRegion());
}

ToolTipPopup::~ToolTipPopup() = default;

void ToolTipPopup::setText(const QString &text)
{
    // A text of another size needs a popup of that size; the host makes a new one then.
    shown = text;
    redraw();
}

void ToolTipPopup::configured(QSize)
{
    redraw();
}

void ToolTipPopup::scaleChanged()
{
    redraw();
}

void ToolTipPopup::frameDone()
{
    if (stale)
        redraw();
}

void ToolTipPopup::redraw()
{
    stale = true;
    if (popup->size().isEmpty() || popup->framePending())
        return;
    const QImage picture = drawToolTip(shown, font, QGuiApplication::palette(), popup->scale());
    stale = !popup->present(picture, picture.rect());
}

} // namespace wayland
