// A small window that starts a drag of the files named on its command line when the pointer is
// pressed in it and moves: what a file manager does, without one. The drag ends when the button
// is let go; where nothing takes it, nothing happens. With --slow=SECONDS first, it takes that
// long to hand over the list when the drop asks for it, as a source that hangs does.

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// Says on standard error each time the file list is handed out: a target that reads it on every
// move of the drag shows as many lines. A slow one gives the list only after a wait.
class FileListData : public QMimeData
{
public:
    explicit FileListData(int seconds)
        : seconds(seconds)
    {
    }

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override
    {
        if (mimeType == QLatin1String("text/uri-list")) {
            std::fprintf(stderr, "drag_source: file list read\n");
            std::this_thread::sleep_for(std::chrono::seconds(seconds));
        }
        return QMimeData::retrieveData(mimeType, type);
    }

private:
    int seconds;
};

class DragSource : public QWidget
{
public:
    DragSource(QList<QUrl> urls, int slowSeconds)
        : urls(std::move(urls))
        , slowSeconds(slowSeconds)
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
        auto *data = new FileListData(slowSeconds);
        data->setUrls(urls);
        drag->setMimeData(data);
        drag->exec(Qt::MoveAction | Qt::CopyAction);
    }

private:
    QList<QUrl> urls;
    int slowSeconds;
    QPoint pressed;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStringList paths = app.arguments().mid(1);
    int slowSeconds = 0;
    if (!paths.isEmpty() && paths.front().startsWith(QLatin1String("--slow=")))
        slowSeconds = paths.takeFirst().mid(7).toInt();
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.push_back(QUrl::fromLocalFile(path));
    DragSource window(urls, slowSeconds);
    window.move(0, 0);
    window.show();
    return app.exec();
}
