/*
 * Checks that menu entries keep their numbers while the menu around them changes. Each test hands
 * whole menus to update, which reports whether anything changed, then reads the result back
 * through node and id_of, with 0 as the root. Small helpers build the entries, and another
 * flattens a layout into a map from a stable name to a number, so that two layouts of different
 * shape can be compared.
 */
#include "host/tray.h"

#include <gtest/gtest.h>
#include <map>
#include <set>

namespace {

using host::MenuLayout;
using host::TrayMenuItem;
using Kind = TrayMenuItem::Kind;

TrayMenuItem entry(std::string id, std::string text, Kind kind = Kind::Normal, bool checked = false)
{
    TrayMenuItem item;
    item.kind = kind;
    item.id = std::move(id);
    item.text = std::move(text);
    item.checked = checked;
    return item;
}

TrayMenuItem separator()
{
    TrayMenuItem item;
    item.kind = Kind::Separator;
    return item;
}

// Every entry's number and what it shows, by a name that does not depend on place.
std::map<std::string, int32_t> numbers(const MenuLayout& layout)
{
    std::map<std::string, int32_t> found;
    // A lambda can't name itself, so it gets itself as an argument to recurse into submenus. The
    // root's own item is not read, only those of its descendants.
    auto walk = [&](auto& self, int32_t id, std::string previous) -> void {
        for (int32_t child : layout.node(id)->children) {
            const TrayMenuItem* item = layout.node(child)->item;
            // Separators carry no id, so one is named after the sibling before it, as in
            // "separator after settings". Two entries with the same name would overwrite each
            // other in the map, so the menus walked here need distinct names.
            std::string name = item->kind == Kind::Separator ? "separator after " + previous : item->id.empty() ? item->text : item->id;
            found[name] = child;
            self(self, child, "");
            previous = name;
        }
    };
    walk(walk, 0, "");
    return found;
}

TEST(MenuLayout, an_inserted_entry_leaves_the_other_numbers_and_raises_the_revision)
{
    MenuLayout layout;
    ASSERT_TRUE(layout.update({ entry("show", "Mostrar"), entry("notifs", "Notificaciones…"), entry("settings", "Ajustes"), separator(),
        entry("presenting", "Presentando", Kind::Check), separator(), entry("quit", "Salir") }));
    auto before = numbers(layout);
    uint32_t first_revision = layout.revision();

    // An entry before "notifs", another before "quit", a launch submenu, the check turned on.
    TrayMenuItem launch = entry("", "Abrir widget", Kind::Submenu);
    launch.children = { entry("launch", "Buscar…"), separator(), entry("launch:clock", "Reloj") };
    ASSERT_TRUE(layout.update({ entry("show", "Mostrar"), launch, entry("capture", "Capturar"), entry("notifs", "Notificaciones…"),
        entry("settings", "Ajustes"), separator(), entry("presenting", "Presentando", Kind::Check, true), separator(),
        entry("update", "Buscar actualizaciones"), entry("quit", "Salir") }));
    auto after = numbers(layout);
    EXPECT_GT(layout.revision(), first_revision);

    for (const auto& [name, id] : before) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(after.contains(name));
        EXPECT_EQ(after[name], id);
    }
    std::set<int32_t> old_numbers;
    for (const auto& [name, id] : before)
        old_numbers.insert(id);
    // The submenu has no id and is looked up by its text.
    for (const char* name : { "capture", "update", "Abrir widget", "launch", "launch:clock" }) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(after.contains(name));
        EXPECT_FALSE(old_numbers.contains(after[name]));
    }
    // The checkmark and its state belong to the presenting entry's number only.
    for (const auto& [name, id] : after) {
        SCOPED_TRACE(name);
        const TrayMenuItem* item = layout.node(id)->item;
        EXPECT_EQ(item->kind == Kind::Check, id == before["presenting"]);
    }
    // The number stayed, but the item behind it is the new one: unchecked in the first menu,
    // checked in the second.
    EXPECT_TRUE(layout.node(*layout.id_of("presenting"))->item->checked);
    EXPECT_EQ(layout.node(*layout.id_of("notifs"))->item->text, "Notificaciones…");
}

TEST(MenuLayout, the_same_menu_again_keeps_the_revision_and_numbers_are_never_reused)
{
    MenuLayout layout;
    std::vector<TrayMenuItem> menu { entry("show", "Mostrar"), separator(), entry("quit", "Salir") };
    ASSERT_TRUE(layout.update(menu));
    uint32_t revision = layout.revision();
    // An equal menu makes update return false, and the revision must not move.
    EXPECT_FALSE(layout.update(menu));
    EXPECT_EQ(layout.revision(), revision);

    int32_t show = *layout.id_of("show");
    ASSERT_TRUE(layout.update({ entry("quit", "Salir") }));
    // A number whose entry left leads to no node, yet the id gets the same number back when it
    // returns below.
    EXPECT_EQ(layout.node(show), nullptr);
    ASSERT_TRUE(layout.update({ entry("about", "Acerca de"), entry("show", "Mostrar"), entry("quit", "Salir") }));
    EXPECT_EQ(*layout.id_of("show"), show);
    EXPECT_NE(*layout.id_of("about"), show);
    // The first menu had three entries, so this bound keeps the newcomer off the numbers 1 to 3,
    // including that of the dropped separator.
    EXPECT_GT(*layout.id_of("about"), 3);
}

TEST(MenuLayout, entries_sharing_an_id_still_get_numbers_of_their_own)
{
    MenuLayout layout;
    ASSERT_TRUE(layout.update({ entry("x", "Uno"), entry("x", "Dos") }));
    // Read through the root's children, since a shared id can't tell the two entries apart.
    auto& children = layout.node(0)->children;
    ASSERT_EQ(children.size(), 2u);
    EXPECT_NE(children[0], children[1]);
}

} // namespace
