// A small window that starts a drag of the files named on its command line when the pointer is
// pressed in it and moves: what a file manager does, without one. The drag ends when the button
// is let go; where nothing takes it, nothing happens.

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>

#include <cstdio>

namespace {

// Says on standard error each time the file list is handed out: a target that reads it on every
// move of the drag shows as many lines.
class FileListData : public QMimeData
{
protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override
    {
        if (mimeType == QLatin1String("text/uri-list"))
            std::fprintf(stderr, "drag_source: file list read\n");
        return QMimeData::retrieveData(mimeType, type);
    }
};

class DragSource : public QWidget
{
public:
    explicit DragSource(QList<QUrl> urls)
        : urls(std::move(urls))
    {
        setWindowTitle(QStringLiteral("drag source"));
        resize(160, 120);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override { pressed = event->position().toPoint(); }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (!(event->buttons() & Qt::LeftButton)
            || (event->position().toPoint() - pressed).manhattanLength()
                < QApplication::startDragDistance())
            return;
        auto *drag = new QDrag(this);
        auto *data = new FileListData;
        data->setUrls(urls);
        drag->setMimeData(data);
        drag->exec(Qt::MoveAction | Qt::CopyAction);
    }

private:
    QList<QUrl> urls;
    QPoint pressed;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QList<QUrl> urls;
    for (const QString &path : app.arguments().mid(1))
        urls.push_back(QUrl::fromLocalFile(path));
    DragSource window(urls);
    window.move(0, 0);
    window.show();
    return app.exec();
}
