// ZpFeature and ZpObjectFeature: units of behaviour attached to one scene object (a mesh's modify,
// select, morpher, subdivision and bake; a reference mesh's retopologize, decimate, remesh, glue and
// extract). A feature has no forms of its own: it loads drop panels into its object's panel areas, so
// their controls are bound to the object's value store, and it hears every change through the object,
// after the object itself. Features are children of their object and die with it.
// The OpenGL function table is resolved at the first drawing, when a context is current (ensureGl).
#pragma once

#include "app/ZpEvent.h"
#include "framework/ZpFalloffControlParams.h"
#include "scene/ZpGeometryTypes.h"
#include "scene/ZpGlFunctions.h"

#include <QColor>
#include <QObject>
#include <QVector3D>

class ZpConnection;
class ZpInterface;
class ZpObject;
class ZpPreferences;
class ZpScene;

class ZpFeature : public QObject, public ZpGlFunctions
{
    Q_OBJECT
public:
    ZpFeature(const QString& name, ZpConnection* connection, QObject* parent);
    ~ZpFeature() override;

    ZpConnection* connection = nullptr;
    ZpScene* scene = nullptr;
    ZpInterface* interface = nullptr;
    ZpPreferences* preferences = nullptr;
    QString name;
    QString className = QStringLiteral("ZpFeature");
    QString friendlyClassName = QStringLiteral("Generig Feature");


    virtual void onEvent(ZpEvent event) { Q_UNUSED(event); }
    virtual void onButton(const QString& name) { Q_UNUSED(name); }
    virtual void onString(const QString& name, const QString& value) { Q_UNUSED(name); Q_UNUSED(value); }
    virtual void onBool(const QString& name, bool value) { Q_UNUSED(name); Q_UNUSED(value); }
    virtual void onInt(const QString& name, int value) { Q_UNUSED(name); Q_UNUSED(value); }
    virtual void onFloat(const QString& name, float value) { Q_UNUSED(name); Q_UNUSED(value); }
    virtual void onColor(const QString& name, const QColor& value) { Q_UNUSED(name); Q_UNUSED(value); }
    virtual void onFalloff(const QString& name, const ZpFalloffControlParams& value) { Q_UNUSED(name); Q_UNUSED(value); }
    virtual void onVector3D(const QString& name, const QVector3D& value) { Q_UNUSED(name); Q_UNUSED(value); }
    virtual void onProperty(const QString& name) { Q_UNUSED(name); }
    virtual void onPreference(const QString& name) { Q_UNUSED(name); }
    virtual void onDropPanel(const QString& name, bool expanded) { Q_UNUSED(name); Q_UNUSED(expanded); }
    virtual void onPieMenuCommand(const QString& command) { Q_UNUSED(command); }
    virtual void onPieMenuCheckCommand(const QString& command, bool checked) { Q_UNUSED(command); Q_UNUSED(checked); }
    virtual void onShortcut(QString name) { Q_UNUSED(name); }
};

class ZpObjectFeature : public ZpFeature
{
    Q_OBJECT
public:
    // The parent is the feature's scene object.
    ZpObjectFeature(const QString& name, ZpConnection* connection, QObject* parent);

    ZpObject* object = nullptr;
    // While true the object is not drawn (a preview replaces it) and the tool working on it gets no
    // mouse input.
    bool blockObjectRender = false;

    virtual void onRender(ZpRenderPass pass) { Q_UNUSED(pass); }
    virtual void onDeletePressed() {}
    virtual void onReferenceMeshChanged() {}
    virtual void onViewTrandformed() {}
    virtual void onAdded() {}
    // Writes the feature's status text and gives true when it has one.
    virtual bool getStatus(QString& status) { Q_UNUSED(status); return false; }
};
