// ZpReferenceFeature: what the reference mesh's computing features (retopologize, decimate, remesh, glue,
// extract) share about their result: a matrix mesh previewed in place of or beside the reference, summed up
// in the status text, exported through the save dialog (optionally loaded back as a new reference), turned
// into a new editable mesh under one undo step, and coloured from the references' vertex colours. The
// features differ only in the data of ZpReferenceFeatureTraits; their own runs live in their classes.
#pragma once

#include "framework/ZpFeature.h"
#include "framework/ZpUndoCommand.h"

#include <QColor>
#include <QString>

#include <vector>

class ZpEigenMesh;
class ZpReferenceMesh;

// How one feature handles its result: names, texts and the per-feature choices of the shared behaviour.
struct ZpReferenceFeatureTraits
{
    const char* className;
    const char* typeName;
    // Every control and command of the panel is this prefix followed by a key that starts with "_".
    const char* prefix;
    const char* panelName;
    const char* title;
    const char* form;
    // "_exportMesh" or "_save".
    const char* exportKey;
    const char* exportTitle;
    // Empty when the feature never loads its export as a reference.
    const char* loadAsReferenceKey;
    // "_createMesh", or empty when the feature makes no editable mesh.
    const char* createKey;
    const char* createUndoText;
    const char* createSuffix;
    // Logged as a warning and shown as an alert when creation gives false; empty for none.
    const char* createFailMessage;
    // The status's second label ("\nFaces:\t\t" or "\nTriangles:\t").
    const char* statusSecondLabel;
    // The display choice reacts only to a change to true, without a repaint.
    bool displayOnlyOnTrue;
    // The preview is skipped while the reference is hidden.
    bool previewTestsVisible;
    // The preview draws the result's vertex colours when keepVertexColors is on.
    bool previewVertexColors;
    // The displayMode reset() leaves behind; -1 leaves it alone.
    int resetDisplayMode;
};

class ZpReferenceFeature : public ZpObjectFeature
{
    Q_OBJECT
public:
    // The parent is the owner reference mesh; the panel is added to it and the result mesh is created.
    ZpReferenceFeature(const ZpReferenceFeatureTraits& traits, const QString& name, ZpConnection* connection,
                       QObject* parent);
    ~ZpReferenceFeature() override;

    const ZpReferenceFeatureTraits& traits;
    ZpReferenceMesh* owner = nullptr;
    ZpEigenMesh* resultMesh = nullptr;
    // 0 show result, 1 show the reference, 2 show both.
    int displayMode = 0;
    bool smoothShade = true;
    bool wireframe = false;
    bool keepVertexColors = false;
    QColor wireColor;
    QColor meshColor;
    QColor specularColor;
    QColor vertexColorTint = QColor(255, 255, 255);

    // The owner's property for a key ("_showResult" -> "<prefix>_showResult").
    QString key(const char* suffix) const;
    // Reads the three preview colours from the preferences.
    void readColors();

    void onButton(const QString& name) override;
    void onBool(const QString& name, bool value) override;
    void onDropPanel(const QString& name, bool expanded) override;
    void onRender(ZpRenderPass pass) override;
    bool getStatus(QString& status) override;

    // Empties the result, shows the reference again and repaints.
    virtual void reset();
    // The feature's run ("_process").
    virtual void process() {}
    // False (with the warning and alert) without a result; false when the dialog is cancelled or the write
    // fails; otherwise optionally loads the file as a new reference (one undo step) and gives true.
    bool exportMesh();
    // A new editable mesh named after the reference with the feature's suffix, as one undo step; false
    // without a result (then no step), or when the result has no vertices or no faces (an empty mesh stays).
    bool createMesh();
    // When "_keepVertexColors" is on, colours the result from the references.
    void transferColors();
    // Colours the result's vertices from the visible references along each vertex's normal line; the
    // work-mesh colour where the line meets nothing. Serial when asked (same result either way).
    void transferColorsFromReferences(bool serial);

protected:
    // Takes a change of "_smoothShade", "_keepVertexColors" or "_wireframe" from the bag and repaints;
    // other names are left alone.
    void readDisplayProperty(const QString& name);
    // After a completed run: the result is shown alone; a choice of "show original" would leave nothing
    // drawn, so it switches to show result.
    void showCompletedResult();
    // Sets the display choice's three controls (and the bag) to displayMode without notifications.
    void setChoiceQuietly();
};
