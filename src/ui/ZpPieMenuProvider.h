// Pie menus as described in the XML files of the data folder's "piemenu" folder: ZpPieMenuData is one
// description (a named pie with its slot entries, nested sub-pie descriptions and further rows), read once
// at start-up by ZpPieMenuProvider, which later deploys descriptions into ZpPieMenu objects on the overlay,
// taking check states from a value store. Deploying several descriptions into one pie merges them: later
// slot entries replace the slot, later rows are appended.
//
//   <pieMenu name="global" text="..." color="#2a3a4a">
//     <pie> <item name="frameAll" text="Frame All" section="N"/> <checkItem .../> <radioItem .../>
//           <pieMenu name="display" text="Display" section="E"> ...a nested description... </pieMenu> </pie>
//     <menu> <item .../> <checkItem .../> <radioItem .../> <itemSeparator/> </menu>
//   </pieMenu>
#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include <vector>

namespace tinyxml2 {
class XMLElement;
}

class QWidget;
class ZpConnection;
class ZpInterface;
class ZpPieMenu;
class ZpPieMenuWidget;
class ZpProperties;
struct ZpPieMenuData;

struct ZpPieMenuEntry
{
    QString name;
    QString text;
    QString icon;
    bool isCheck = false;
    bool isRadio = false;
    bool isSeparator = false;
    int slot = 0;
    // The nested description of a sub-pie entry; owned by the provider.
    ZpPieMenuData* subPie = nullptr;
};

struct ZpPieMenuData
{
    QString text;
    QString name;
    bool hasColor = false;
    QColor color = QColor(0x29, 0x29, 0x2b);
    std::vector<ZpPieMenuEntry> pieEntries;
    std::vector<ZpPieMenuEntry> menuEntries;
};

class ZpPieMenuProvider
{
public:
    ZpPieMenuProvider(ZpConnection* connection, QWidget* overlay);
    ~ZpPieMenuProvider();
    ZpPieMenuProvider(const ZpPieMenuProvider&) = delete;
    ZpPieMenuProvider& operator=(const ZpPieMenuProvider&) = delete;

    // Every file of the folder, smallest first, whatever its name; a file that fails is skipped.
    void loadFromFolder(const QString& folder);
    bool load(const QString& path);
    ZpPieMenuData* readXMLPieMenu(tinyxml2::XMLElement* element);
    void readXMLPie(tinyxml2::XMLElement* element, ZpPieMenuData* data);
    void readXMLMenu(tinyxml2::XMLElement* element, ZpPieMenuData* data);

    // Fills a new pie (createNew) or the overlay's current one from the first description of that name.
    bool deploy(const QString& name, bool createNew, ZpProperties* properties);
    void populatePieMenu(ZpPieMenu* pie, const ZpPieMenuData* data, ZpProperties* properties);
    // The overlay forgets its current pie; the pie stays deployed.
    void reset();
    // Deletes every deployed pie.
    void unDeploy();

    ZpConnection* connection = nullptr;
    ZpInterface* interface = nullptr;
    std::vector<ZpPieMenuData*> pieMenus;
    std::vector<ZpPieMenuData*> children;
    std::vector<ZpPieMenu*> deployed;
    ZpPieMenuWidget* overlay = nullptr;

private:
    ZpPieMenuEntry readEntry(tinyxml2::XMLElement* element, bool withSection) const;
};
