#pragma once

#include "ui/icons.h"

#include <QWidget>

#include <functional>

struct AppContext;
class QGridLayout;

// The administrator's fourth tab: the way into every management screen, one tile each. The
// "KRA Sync (eTIMS)" tile is there only while the business's country is exactly "Kenya"; the tab
// follows changes of the session.
//
// Object names: "adminManagementTab", and "navTile_<n>" for the tiles, n being the tile's place
// in the full list (1 to 11).
class AdminManagementTab : public QWidget {
    Q_OBJECT

public:
    // Makes the screen a tile opens.
    using ScreenFactory = std::function<QWidget*()>;

    explicit AdminManagementTab(AppContext& context, QWidget* parent = nullptr);

    // The labels of the tiles shown, in order.
    QStringList tileLabels() const;

private:
    void rebuildTiles();
    QWidget* _buildNavTile(int number, const QString& label, Icon icon, ScreenFactory open);

    AppContext& m_context;
    QGridLayout* m_tiles;
    bool m_showsKraTile = false;
    bool m_built = false;
};
