/*
 * Makes live controls for Qt Designer and describes a newly placed one.
 */
#include "panelhost/designer_plugin.h"

#include "panelhost/tarnis_ctrl.h"

QWidget *TarnisCtrlPlugin::createWidget(QWidget *parent) {
    return new CTarnisCtrl(parent);
}

// The class named here must equal name(). The geometry is only a starting size, 200 by 24.
QString TarnisCtrlPlugin::domXml() const {
    return QStringLiteral("<ui language=\"c++\">\n"
                          " <widget class=\"CTarnisCtrl\" name=\"tarnisCtrl\">\n"
                          "  <property name=\"geometry\"><rect><x>0</x><y>0</y>"
                          "<width>200</width><height>24</height></rect></property>\n"
                          " </widget>\n"
                          "</ui>\n");
}
