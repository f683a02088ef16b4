// Lets Qt Designer forms and QUiLoader hold the IPC control.
#pragma once

#include <QObject>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>

// Found through the interface ID in the metadata. The short getters describe the palette entry,
// createWidget makes the control, and domXml gives the starting properties.
class TarnisCtrlPlugin : public QObject, public QDesignerCustomWidgetInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QDesignerCustomWidgetInterface")
    Q_INTERFACES(QDesignerCustomWidgetInterface)

  public:
    explicit TarnisCtrlPlugin(QObject *parent = nullptr) : QObject(parent) {}
    // Forms store this class name, so changing it breaks the forms that use it.
    QString name() const override { return QStringLiteral("CTarnisCtrl"); }
    QString group() const override { return QStringLiteral("Tarnis"); }
    QString toolTip() const override { return QStringLiteral("Tarnis IPC Control"); }
    QString whatsThis() const override {
        return QStringLiteral("Shows and sets a Tarnis shared variable");
    }
    // Ends up as an include in code generated from a form.
    QString includeFile() const override { return QStringLiteral("panelhost/tarnis_ctrl.h"); }
    QIcon icon() const override { return {}; }
    // Keeps Designer from placing other widgets inside.
    bool isContainer() const override { return false; }
    QWidget *createWidget(QWidget *parent) override;
    QString domXml() const override;
};
