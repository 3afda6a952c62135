/*
 * Clicks its way through the dialogs of each device family and prints the tree it finds: button
 * ids and captions, the class and title of each dialog opened, and message boxes. Before a click,
 * Crawl leaves a callback in g_next; the modal hook hands it the dialog that opens, and the
 * callback crawls that dialog in turn before closing it. It has no expectations of its own, so its
 * result is the printed text.
 */
#include <iostream>
#include <QPushButton>
#include "dialog_families.h"
#include "gui_app.h"
#include "uikit/messagebox.h"

namespace {
using namespace dialogtable;

std::set<int> kSkip = {1312, 1313, 1314, 1315, 1480, 1231, 1142, 1308, 1305, 1309, 1280};

std::function<void(QDialog&)> g_next;
void Crawl(uitest::UserDriver& user, std::string path, int depth)
{
    std::vector<std::pair<int, QString>> buttons;
    for (QPushButton* b : user.Window().findChildren<QPushButton*>()) {
        if (b->window() != &user.Window() || !b->isVisible()) continue;
        const int id = b->objectName().mid(1).toInt();
        std::cout << path << "   button " << id << " \"" << b->text().toStdString() << "\"" << (b->isEnabled() ? "" : " (off)") << "\n";
        // Buttons skipped here are still printed above. An object name without a number after its
        // first character gives id 0 and is skipped too. The root is depth 0, so dialogs at depth
        // 4 are listed but not clicked through.
        if (!b->isEnabled() || id <= 2 || id == 1047 || kSkip.count(id) || depth > 3) continue;
        buttons.push_back({id, b->text()});
    }
    for (auto [id, text] : buttons) {
        bool opened = false;
        g_next = [&, id = id](QDialog& d) { uitest::UserDriver child(d);
            opened = true;
            std::cout << path << " > " << id << ": " << child.Window().metaObject()->className() << " \"" << child.Window().windowTitle().toStdString() << "\"\n";
            Crawl(child, path + " > " + std::to_string(id), depth + 1);
            if (child.IsOpen()) child.Escape();
            if (child.IsOpen()) static_cast<QDialog&>(child.Window()).done(0);
        };
        user.Click(id);
        // If nothing opened, the callback is still set and refers to locals of this pass, so it
        // must not outlive it.
        g_next = nullptr;
        if (!opened) std::cout << path << " > " << id << ": (nothing)\n";
    }
}

TEST(Probe, Crawl)
{
    auto prev = uikit::SetMessageBoxHandler([](QWidget*, const QString& text, const QString& title, unsigned) {
        std::cout << "      box \"" << title.toStdString() << "\": " << text.left(80).toStdString() << "\n";
        return static_cast<int>(uikit::IDNO);
    });
    // g_next is emptied before the callback runs, because the nested crawl sets it again for its
    // own clicks.
    uikit::SetModalHook([](QDialog& d) { auto next = std::move(g_next); g_next = nullptr; if (next) next(d); else { std::cout << "   unexpected " << d.metaObject()->className() << "\n"; } return 2; });
    for (const Family& f : Families()) {
        std::cout << "=== " << f.name << "\n";
        DialogTable t(f);
        if (!t.Ready()) continue;
        t.InRoot([&](CTzk1000Dlg&, uitest::UserDriver& user) {
            Crawl(user, f.name, 0);
        });
    }
    uikit::SetMessageBoxHandler(prev);
}
}  // namespace
