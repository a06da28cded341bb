// Test support for the bake feature (see ZpBakeFixture.h).
#include "ZpBakeFixture.h"

#include "framework/ZpObject.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/mesh/objectfeatures/ZpBake.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"

#include <QCheckBox>
#include <QWidget>

#include <gtest/gtest.h>

void ZpBakeTest::SetUp()
{
    ZpWindowTest::SetUp();
    buildWindow();
    reference = new ZpReferenceMesh(QStringLiteral("reference"), QString(), connection);
    auto* group = new ZpReferenceMeshGroup;
    group->initialName = group->name = QStringLiteral("world");
    reference->groups.push_back(group);
    scene->referenceMeshes.push_back(reference);
    scene->addObject(reference, 0);
    mesh = new ZpMesh(QStringLiteral("mesh"), reference, 0, connection);
    reference->meshes.push_back(mesh);
    scene->addObject(mesh, 0);
    bake = bakeOf(mesh);
    newLogLines();
}

ZpBake* ZpBakeTest::bakeOf(ZpMesh* owner)
{
    for (ZpObjectFeature* feature : owner->features)
        if (feature->className == QLatin1String("ZpBake"))
            return static_cast<ZpBake*>(feature);
    return nullptr;
}

QWidget* ZpBakeTest::bakeControl(const char* name) const
{
    return mesh->bakeWidget ? mesh->bakeWidget->findChild<QWidget*>(QLatin1String(name)) : nullptr;
}

int ZpBakeTest::cageBuilds()
{
    // The timer's label starts the build; its closing line repeats it with the time.
    int count = 0;
    for (const QString& line : newLogLines())
        if (line.contains("Generate cage...") && !line.contains("done in"))
            ++count;
    return count;
}

int ZpBakeTest::countNewLines(const QString& text)
{
    int count = 0;
    for (const QString& line : newLogLines())
        if (line.contains(text))
            ++count;
    return count;
}

void ZpBakeTest::setSwitch(const char* name, bool on)
{
    auto* box = qobject_cast<QCheckBox*>(bakeControl(name));
    ASSERT_NE(box, nullptr) << name;
    if (box->isChecked() != on)
        box->click();
}
