// Undo steps of a reference mesh: its mask, one of its triangle groups, its deletion and its loading from
// a file. They hold the reference by its scene id and look it up again at every step, so they survive the
// reference being deleted and restored.
#pragma once

#include "framework/ZpObjectCommands.h"
#include "framework/ZpUndoCommand.h"

#include <QColor>
#include <QString>

#include <cstdint>
#include <vector>

class ZpMeshData;
struct ZpObjectSelectionData;
class ZpProperties;
class ZpReferenceMesh;

// Resolves a scene id to a reference mesh; null when the id names nothing or another kind of object.
ZpReferenceMesh* zpFindReferenceMesh(ZpScene* scene, unsigned long id);

class ZpReferenceMaskUndoCommand : public ZpObjectUndoCommand
{
public:
    // `before` holds one byte per vertex of the mesh as it was before the edit; the mesh's current mask is
    // the state after it.
    ZpReferenceMaskUndoCommand(const QString& text, unsigned long referenceId, const uint8_t* before,
                               ZpConnection* connection);

    void undo() override;
    void redo() override;

    // Per vertex: low byte the value before the edit, high byte the value after it.
    std::vector<uint16_t> values;

private:
    void apply(bool after);
};

class ZpReferenceMeshGroupUndoCommand : public ZpObjectUndoCommand
{
public:
    // Both states start as the group's current name, visibility and colour; the caller overwrites the
    // "after" fields it changes before pushing. A command for group 0 (the whole mesh) does nothing.
    ZpReferenceMeshGroupUndoCommand(const QString& text, unsigned long referenceId, uint8_t group,
                                    ZpConnection* connection);

    void undo() override;
    void redo() override;

    uint8_t group = 0;
    bool active = false;
    QString beforeName;
    bool beforeVisible = true;
    QColor beforeColor;
    QString afterName;
    bool afterVisible = true;
    QColor afterColor;

private:
    void apply(const QString& name, bool visible, const QColor& color);
};

// Deleting a reference mesh with the meshes made over it. Construction writes the reference into a
// native-format file of the private temporary folder (named from its id) and copies its meshes, flags,
// groups' state, properties and the selection; redo (the push's too) deletes it, undo loads the copy back
// under the same id and name, with its source path, meshes, state and selection.
class ZpReferenceMeshDeleteUndoCommand : public ZpObjectDeleteUndoCommand
{
public:
    ZpReferenceMeshDeleteUndoCommand(const QString& text, unsigned long referenceId, ZpConnection* connection);
    ~ZpReferenceMeshDeleteUndoCommand() override;

    void undo() override;
    void redo() override;

    struct GroupState
    {
        QString name;
        bool visible = true;
        QColor color;
        QColor initialColor;
    };

    // Where the copy was written; empty when the reference was not found. `backupWritten` is false when
    // the copy could not be written (undo then reads the source file instead).
    QString backupPath;
    bool backupWritten = false;
    QString name;
    QString sourcePath;
    std::vector<ZpMeshData*> meshes;
    bool central = false;
    bool visible = true;
    std::vector<GroupState> groups;
    // Owned.
    ZpObjectSelectionData* selection = nullptr;
    ZpProperties* properties = nullptr;
};

// The file a deleted reference is kept in: in the private temporary folder, named from the id alone (a
// name could hold folder separators), made unique among the copies of this run.
QString zpDeletedReferencePath(unsigned long referenceId);

// Writes a reference into a native-format file without showing progress; false when it was not written
// (the previous file of that name, if any, is left as it was).
bool zpWriteReferenceCopy(ZpReferenceMesh* reference, const QString& path);

class ZpReferenceMeshLoadUndoCommand : public ZpObjectCreateUndoCommand
{
public:
    // Loads the file at once: selected, active and central on success; an alert when it cannot be read.
    ZpReferenceMeshLoadUndoCommand(const QString& path, ZpConnection* connection);

    void undo() override;
    void redo() override;

    // The name handed to the scene (the file name with its extension) and the one the reference took.
    QString name;
    QString path;
    QString meshName;

private:
    void selectLoaded(ZpReferenceMesh* mesh);
};
