// Scene-file element readers. The scene registers one reader per element name at initialisation and
// hands every element of a scene file to the first reader whose name matches; `read` gives true when the
// element was taken in. The scene's own two readers are here (user symmetry planes, guide lines); the
// mesh and reference-mesh readers live with their objects.
#pragma once

#include <QObject>
#include <QString>

class ZpConnection;
class ZpInterface;
class ZpPreferences;
class ZpScene;
namespace tinyxml2 {
class XMLElement;
} // namespace tinyxml2

class ZpSceneElementReader : public QObject
{
public:
    ZpSceneElementReader(ZpConnection* connection, QObject* parent);
    ~ZpSceneElementReader() override;

    ZpConnection* connection = nullptr;
    ZpScene* scene = nullptr;
    ZpInterface* interface = nullptr;
    ZpPreferences* preferences = nullptr;
    QString elementName = QStringLiteral("none");

    virtual bool read(tinyxml2::XMLElement* element);
};

// "symmetryplane": a plane (name, text, selected, point px py pz, normal nx ny nz, builtin, deleted), a user plane
// added after the built-in ones, a built-in plane's saved values, or a built-in plane deleted before the save,
// which goes again; made active when it was saved selected.
class ZpSymmetryPlaneSceneReader : public ZpSceneElementReader
{
public:
    ZpSymmetryPlaneSceneReader(ZpConnection* connection, QObject* parent);
    bool read(tinyxml2::XMLElement* element) override;
};

// "sketchline": one guide line of "spoint" children (position px py pz, normal nx ny nz).
class ZpSketchLineSceneReader : public ZpSceneElementReader
{
public:
    ZpSketchLineSceneReader(ZpConnection* connection, QObject* parent);
    bool read(tinyxml2::XMLElement* element) override;
};
