// Pie-menu descriptions: reading the folder's files, and deploying descriptions into pies on the overlay.
#include "ui/ZpPieMenuProvider.h"

#include "app/ZpConnection.h"
#include "app/ZpLogDevice.h"
#include "app/ZpUtils.h"
#include "framework/ZpProperties.h"
#include "ui/ZpPieMenu.h"
#include "ui/ZpPieMenuWidget.h"

#include <QFile>

#include <tinyxml2.h>

namespace {

// A missing attribute gives a null QString, which isEmpty() treats like an empty one, so callers
// need no null check. The text is decoded as UTF-8 into a copy that outlives the XML document.
QString attributeText(const tinyxml2::XMLElement* e, const char* name)
{
    const char* v = e->Attribute(name);
    return v ? QString::fromUtf8(v) : QString();
}

// The table follows the order of ZpPieMenu::Slot, so the index found is the slot: "SE" matches at
// index 3. The match is exact and case-sensitive; a missing or unknown section gives 0, the same
// value as N.
int sectionSlot(const QString& section)
{
    static const char* names[ZpPieMenu::SlotCount] = {"N", "NE", "E", "SE", "S", "SW", "W", "NW"};
    for (int i = 0; i < ZpPieMenu::SlotCount; ++i)
        if (section == QLatin1String(names[i]))
            return i;
    return 0;
}

} // namespace

// The cast leaves overlay null for a widget of another type, which the methods below test for. The
// overlay is not owned, yet the destructor writes to it through unDeploy, so it must outlive the
// provider.
ZpPieMenuProvider::ZpPieMenuProvider(ZpConnection* c, QWidget* overlayWidget)
    : connection(c), overlay(qobject_cast<ZpPieMenuWidget*>(overlayWidget))
{
    if (connection)
        interface = connection->interface;
}

ZpPieMenuProvider::~ZpPieMenuProvider()
{
    unDeploy();
    // Top-level descriptions sit in pieMenus and nested ones in children, so each is deleted once;
    // the subPie pointers in the entries must not be deleted as well.
    for (ZpPieMenuData* data : pieMenus)
        delete data;
    for (ZpPieMenuData* data : children)
        delete data;
}

void ZpPieMenuProvider::loadFromFolder(const QString& folder)
{
    zpLog(interface) << "Load piemenus from" << folder;
    std::vector<QString> paths;
    getFolderFilePaths(folder, paths);
    // The order of the paths matters when two files describe the same name, because deploy takes
    // the first match in pieMenus.
    for (const QString& path : paths)
        load(path);
    zpLog(interface) << "Loaded" << pieMenus.size() << "piemenus and" << children.size() << "children piemenus";
    zpLog(interface) << "Done";
}

bool ZpPieMenuProvider::load(const QString& path)
{
    zpLog(interface) << "Load piemenu file" << path;
    QFile file(path);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    tinyxml2::XMLDocument doc;
    // The tests run from left to right, so Parse is reached only with an open file and a non-empty
    // buffer.
    if (!file.isOpen() || bytes.isEmpty() || doc.Parse(bytes.constData(), size_t(bytes.size())) != tinyxml2::XML_SUCCESS) {
        zpLog(interface) << "Error:" << "Couldn't open piemenu file!";
        zpLog(interface) << "Done";
        return false;
    }
    bool any = false;
    // Several pieMenu elements may stand side by side at the top level. Finding none only logs a
    // warning and still returns true; false means that reading or parsing failed.
    for (tinyxml2::XMLElement* e = doc.FirstChildElement("pieMenu"); e; e = e->NextSiblingElement("pieMenu")) {
        pieMenus.push_back(readXMLPieMenu(e));
        any = true;
    }
    if (!any)
        zpLog(interface) << "Warning:" << "Couldn't find any piemenu base entry!";
    zpLog(interface) << "Done";
    return true;
}

ZpPieMenuData* ZpPieMenuProvider::readXMLPieMenu(tinyxml2::XMLElement* element)
{
    auto* data = new ZpPieMenuData();
    data->text = attributeText(element, "text");
    data->name = attributeText(element, "name");
    const QString color = attributeText(element, "color");
    if (!color.isEmpty()) {
        data->hasColor = true;
        data->color.setNamedColor(color);
    }
    if (tinyxml2::XMLElement* pie = element->FirstChildElement("pie"))
        readXMLPie(pie, data);
    if (tinyxml2::XMLElement* menu = element->FirstChildElement("menu"))
        readXMLMenu(menu, data);
    return data;
}

ZpPieMenuEntry ZpPieMenuProvider::readEntry(tinyxml2::XMLElement* element, bool withSection) const
{
    ZpPieMenuEntry entry;
    entry.name = attributeText(element, "name");
    entry.text = attributeText(element, "text");
    entry.icon = attributeText(element, "icon");
    entry.slot = withSection ? sectionSlot(attributeText(element, "section")) : 0;
    return entry;
}

// Recursive: a nested pieMenu element goes through readXMLPieMenu, which comes back here for its
// own pie element. The innermost descriptions therefore enter children first.
void ZpPieMenuProvider::readXMLPie(tinyxml2::XMLElement* element, ZpPieMenuData* data)
{
    for (tinyxml2::XMLElement* e = element->FirstChildElement(); e; e = e->NextSiblingElement()) {
        const QByteArray tag(e->Name());
        if (tag != "item" && tag != "checkItem" && tag != "radioItem" && tag != "pieMenu")
            continue;
        ZpPieMenuEntry entry = readEntry(e, true);
        entry.isCheck = tag == "checkItem" || tag == "radioItem";
        entry.isRadio = tag == "radioItem";
        if (tag == "pieMenu") {
            entry.subPie = readXMLPieMenu(e);
            children.push_back(entry.subPie);
        }
        data->pieEntries.push_back(entry);
    }
}

void ZpPieMenuProvider::readXMLMenu(tinyxml2::XMLElement* element, ZpPieMenuData* data)
{
    for (tinyxml2::XMLElement* e = element->FirstChildElement(); e; e = e->NextSiblingElement()) {
        const QByteArray tag(e->Name());
        if (tag != "item" && tag != "checkItem" && tag != "radioItem" && tag != "itemSeparator")
            continue;
        // Rows have no direction, so their slot stays 0 and populatePieMenu does not read it.
        ZpPieMenuEntry entry = readEntry(e, false);
        entry.isCheck = tag == "checkItem" || tag == "radioItem";
        entry.isRadio = tag == "radioItem";
        entry.isSeparator = tag == "itemSeparator";
        data->menuEntries.push_back(entry);
    }
}

bool ZpPieMenuProvider::deploy(const QString& name, bool createNew, ZpProperties* properties)
{
    const ZpPieMenuData* data = nullptr;
    // Only top-level descriptions are searched; a nested one is reached through its parent's
    // entry.
    for (const ZpPieMenuData* d : pieMenus) {
        if (d->name == name) {
            data = d;
            break;
        }
    }
    if (!data)
        return false;
    ZpPieMenu* pie = nullptr;
    // A new pie becomes the overlay's current one and is recorded in deployed, which owns it.
    // Otherwise the description is merged into the current pie, and having none is a failure.
    if (createNew) {
        pie = new ZpPieMenu(connection, overlay);
        if (overlay)
            overlay->pieMenu = pie;
        deployed.push_back(pie);
    } else {
        pie = overlay ? overlay->pieMenu : nullptr;
        if (!pie)
            return false;
    }
    populatePieMenu(pie, data, properties);
    return true;
}

void ZpPieMenuProvider::populatePieMenu(ZpPieMenu* pie, const ZpPieMenuData* data, ZpProperties* properties)
{
    if (!pie || !data)
        return;
    QColor c = data->hasColor ? data->color : QColor(0x29, 0x29, 0x2b);
    // The alpha is set for described colours too, so a pie has the same translucency with or
    // without one.
    c.setAlpha(215);
    // An entry's command name is also the key of its check state in the value store. Without a
    // store, or for an entry that cannot be checked, the state is false.
    const auto checkedOf = [properties](const ZpPieMenuEntry& entry) {
        if (!properties || !entry.isCheck || entry.isSeparator)
            return false;
        return properties->getBool(entry.name.toUtf8().constData());
    };

    for (const ZpPieMenuEntry& entry : data->pieEntries) {
        if (entry.slot < 0 || entry.slot >= ZpPieMenu::SlotCount)
            continue;
        ZpPieMenuItem& item = pie->items[entry.slot];
        item.filled = true;
        item.text = entry.text;
        item.name = entry.name;
        item.isCheck = entry.isCheck;
        item.isRadio = entry.isRadio;
        item.checked = checkedOf(entry);
        item.color = c;
        // The sub-pie is filled recursively and then recorded in deployed. If a later deployment
        // replaces this slot, the old sub-pie is unlinked but unDeploy still deletes it.
        if (entry.subPie) {
            auto* sub = new ZpPieMenu(connection, overlay);
            // A described colour is the colour of the whole tree below it.
            if (data->hasColor) {
                entry.subPie->hasColor = true;
                entry.subPie->color = c;
            }
            populatePieMenu(sub, entry.subPie, properties);
            item.subPie = sub;
            deployed.push_back(sub);
        } else {
            // Needed when merging: without it the slot would keep the sub-pie of an earlier
            // description.
            item.subPie = nullptr;
        }
    }

    for (const ZpPieMenuEntry& entry : data->menuEntries) {
        if (entry.isSeparator)
            pie->addSeparator();
        else
            pie->addOtherItem(entry.text, entry.name, entry.isCheck, checkedOf(entry), entry.isRadio, c, 0);
    }
}

void ZpPieMenuProvider::reset()
{
    if (overlay)
        overlay->pieMenu = nullptr;
}

void ZpPieMenuProvider::unDeploy()
{
    // Cleared first, so that later paint and mouse events find no pie instead of a deleted one.
    if (overlay)
        overlay->pieMenu = nullptr;
    for (ZpPieMenu* pie : deployed)
        delete pie;
    deployed.clear();
}
