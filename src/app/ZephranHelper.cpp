// The key and mouse overlay: created on the first frame, placed over the viewport (or following the
// pointer), shown and hidden by the preference "showKeys" and by the viewport's enter and leave.
#include "app/Zephran.h"

#include "app/ZpHelperWidget.h"
#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "framework/ZpPreferences.h"
#include "scene/ZpViewport.h"

void Zephran::initHelperWidget()
{
    QDebug(interface->logDevice) << "Init helper...";
    helperOffsetX = preferences->getInt("helperX");
    helperOffsetY = preferences->getInt("helperY");
    staticHelper = preferences->getBool("staticHelper");
    if (!helperWidget)
        helperWidget = new ZpHelperWidget(interface, this);
    if (viewport)
        helperWidget->move(viewport->pos() + QPoint(40, 10));
    helperWidget->hide();
    QDebug(interface->logDevice) << "Done";
}

void Zephran::showHelperWidget(bool hide)
{
    if (!helperWidget)
        return;
    if (hide)
        helperWidget->hide();
    else
        helperWidget->show();
}

void Zephran::updateHelperWidgetPos()
{
    if (!helperWidget || !viewport)
        return;
    helperWidget->move(viewport->pos() + QPoint(40, 10));
    update();
    helperWidget->update();
}

void Zephran::showHelper(bool show)
{
    if (!helperWidget || !showKeys)
        return;
    if (show) {
        helperWidget->show();
        helperWidget->raise();
    } else if (!staticHelper) {
        helperWidget->hide();
    }
}

void Zephran::setHelperVisible(bool enabled)
{
    showKeys = enabled;
    if (!helperWidget)
        return;
    helperWidget->clear();
    if (enabled) {
        helperWidget->show();
        helperWidget->raise();
    } else {
        helperWidget->hide();
    }
}
