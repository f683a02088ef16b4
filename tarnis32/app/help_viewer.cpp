/*
 * Shows local help pages in a single window that is made on demand and deletes itself when closed.
 * The guarded pointer to it turns null on that deletion, so the next showHelpViewerPage builds a
 * new window with an empty history. Links and the Contents and Index buttons lead on only to local
 * files that exist.
 */
#include "tarnis32/app/help_viewer.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTextBrowser>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWidget>

namespace {

class HelpViewer : public QWidget {
  public:
    HelpViewer() {
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowTitle("Tarnis Help");
        resize(640, 560);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *bar = new QToolBar(this);
        browser = new QTextBrowser(this);
        // Only our own pages: outside links are not followed.
        browser->setOpenExternalLinks(false);
        // The browser does not follow a click by itself; the handler below resolves the link
        // against the shown page and decides.
        browser->setOpenLinks(false);
        connect(browser, &QTextBrowser::anchorClicked, this, [this](const QUrl &link) {
            QUrl target = browser->source().resolved(link);
            if (target.isLocalFile() && QFileInfo::exists(target.toLocalFile())) browser->setSource(target);
        });
        QAction *back = bar->addAction("&Back", browser, &QTextBrowser::backward);
        QAction *forward = bar->addAction("&Forward", browser, &QTextBrowser::forward);
        back->setEnabled(false);
        forward->setEnabled(false);
        connect(browser, &QTextBrowser::backwardAvailable, back, &QAction::setEnabled);
        connect(browser, &QTextBrowser::forwardAvailable, forward, &QAction::setEnabled);
        bar->addAction("&Contents", this, [this] { openSibling("contents.html"); });
        bar->addAction("&Index", this, [this] { openSibling("index.html"); });
        layout->addWidget(bar);
        layout->addWidget(browser);
        // The title is read after the page has changed; a page without one gets the plain window
        // title.
        connect(browser, &QTextBrowser::sourceChanged, this, [this] {
            QString title = browser->documentTitle();
            setWindowTitle(title.isEmpty() ? QString("Tarnis Help") : "Tarnis Help - " + title);
        });
    }
    QTextBrowser *browser;

  private:
    // The page is looked for beside the shown one: from /help/a/x.html, "index.html" gives
    // /help/a/index.html. If it is missing, the shown page stays.
    void openSibling(const QString &page) {
        QString dir = QFileInfo(browser->source().toLocalFile()).absolutePath();
        QString path = QDir(dir).filePath(page);
        if (QFileInfo::exists(path)) browser->setSource(QUrl::fromLocalFile(path));
    }
};

QPointer<HelpViewer> viewer;

} // namespace

bool showHelpViewerPage(const QUrl &url) {
    if (!url.isLocalFile() || !QFileInfo::exists(url.toLocalFile())) return false;
    if (!viewer) viewer = new HelpViewer;
    // Help asked for from a modal dialog must not be blocked by it: the
    // viewer becomes a window of that dialog for as long as it is open.
    QWidget *modal = QApplication::activeModalWidget();
    // The viewer cannot be its own parent, so in that case it keeps the one it has.
    if (modal == viewer) modal = viewer->parentWidget();
    if (viewer->parentWidget() != modal) {
        // Changing the parent hides the window and can move it, so its place is kept and restored,
        // and show() below makes it visible again. With no modal dialog the parent becomes null
        // and the viewer stands alone.
        QRect placed = viewer->geometry();
        viewer->setParent(modal, Qt::Window);
        viewer->setGeometry(placed);
    }
    viewer->browser->setSource(url);
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
    return true;
}

void closeHelpViewer() {
    if (viewer) viewer->close();
}

QTextBrowser *helpViewerBrowser() {
    return viewer ? viewer->browser : nullptr;
}
