// The help viewer: one window of the program that shows the local HTML help
// pages. Links between pages stay in it; it never reaches the network.
#pragma once

#include <QUrl>

class QTextBrowser;

// Shows a local page in the viewer (made on first use) and brings it to the
// front; false for a page that is no local file or does not exist.
bool showHelpViewerPage(const QUrl &url);
// Closes the viewer when it is open.
void closeHelpViewer();
// The viewer's browser while the window is open (tests), else null.
QTextBrowser *helpViewerBrowser();
