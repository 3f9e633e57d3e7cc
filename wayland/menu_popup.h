#pragma once

#include "menu_picture.h"
#include "popup.h"
#include "surface_events.h"

#include <QObject>

#include <memory>
#include <optional>
#include <vector>

namespace wayland {

class LayerSurface;

// A menu of a layer surface, drawn by the program in the application's font and palette. It
// grabs the pointer, so a click outside closes it; it answers the arrow keys, Return and Escape
// while the compositor gives it the keyboard.
class MenuPopup : public QObject, private SurfaceEvents
{
    Q_OBJECT

public:
    MenuPopup(LayerSurface &parent, std::vector<MenuRow> rows, QPoint at, uint32_t grabSerial);
    ~MenuPopup() override;

signals:
    // A row was chosen; the menu has closed.
    void chosen(int row);
    // Ctrl+Q while the menu is open.
    void quitAsked();
    // Closed without a choice.
    void dismissed();

private:
    void configured(QSize size) override;
    void scaleChanged() override;
    void frameDone() override;
    void closed() override;
    void pointerEntered(QPointF at, uint32_t serial) override;
    void pointerMoved(QPointF at, uint32_t time) override;
    void pointerLeft() override;
    void pointerButton(uint32_t button, bool pressed, uint32_t serial, uint32_t time) override;
    void keyPressed(uint32_t key, bool control) override;
    void highlight(std::optional<int> row);
    void redraw();
    void choose(int row);

    LayerSurface &parent;
    std::vector<MenuRow> rows;
    QFont font;
    MenuLayout layout;
    std::optional<int> lit;
    bool done = false;
    bool stale = false;
    std::unique_ptr<Popup> popup;
};

// A tool tip of a layer surface: a box with a text, taking no input.
class ToolTipPopup : private SurfaceEvents
{
public:
    ToolTipPopup(LayerSurface &parent, const QString &text, QPoint at);
    ~ToolTipPopup() override;
    void setText(const QString &text);
    const QString &text() const { return shown; }

private:
    void configured(QSize size) override;
    void scaleChanged() override;
    void frameDone() override;
    void redraw();

    QString shown;
    bool stale = false;
    QFont font;
    std::unique_ptr<Popup> popup;
};

} // namespace wayland
