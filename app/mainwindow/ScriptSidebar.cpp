/*
 * Lays out the script column and keeps the list's current row in step with the application model's
 * selected id. A choice in the list goes to setSelectedID, while changes of the selected id or of
 * the rows go through showSelection, which moves the current row. Both directions share
 * m_showingSelection: while it is up, a move of the current row does not count as the user's
 * choice. Creating, deleting and filtering are passed on to the application model and the list
 * model.
 */
#include "app/mainwindow/ScriptSidebar.h"

#include "app/mainwindow/ScriptListModel.h"
#include "app/mainwindow/ScriptRowDelegate.h"
#include "app/shell/AppModel.h"
#include "app/theme/Color.h"
#include "app/theme/SearchField.h"
#include "app/theme/ThemeFont.h"
#include "app/theme/ThemeText.h"
#include "app/theme/ToolbarSymbolButton.h"

#include <QHBoxLayout>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

namespace velmora {

ScriptSidebar::ScriptSidebar(AppModel& app, QWidget* parent)
    : ScriptSidebar(app, nullptr, parent)
{
}

ScriptSidebar::ScriptSidebar(AppModel& app, ScriptListModel* listModel, QWidget* parent)
    : QWidget(parent)
    , m_app(app)
    , m_model(listModel ? listModel : new ScriptListModel(app, this))
    , m_search(new SearchField(tr("Sök manus"), this))
    , m_list(new QListView(this))
    , m_newScript(new ToolbarSymbolButton(QStringLiteral("plus"), tr("Nytt manus"), this))
    , m_import(new ToolbarSymbolButton(QStringLiteral("square.and.arrow.down"), tr("Importera"), this))
{
    // The sidebar takes over a model passed in, so it is destroyed with the sidebar; the default
    // model already has this parent from its construction.
    if (listModel)
        listModel->setParent(this);
    setMinimumWidth(minimumWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 10, 10, 6);
    header->setSpacing(2);
    auto* title = new ThemeText(tr("Manus"), ThemeFont::system(15, QFont::DemiBold), Color::sSecondary(), this);
    title->setObjectName(QStringLiteral("sidebarHeader"));
    header->addWidget(title, 1);
    header->addWidget(m_newScript);
    header->addWidget(m_import);
    // Stays hidden until setImportAvailable turns it on.
    m_import->setVisible(false);
    column->addLayout(header);

    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(12, 4, 12, 8);
    searchRow->addWidget(m_search);
    column->addLayout(searchRow);

    // While rows go or move, the list and its selection move the current row by themselves; that
    // is no choice of the user's. Connected before the list is, so these run first.
    connect(m_model, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this] { m_showingSelection = true; });
    // The flag raised before a removal or a layout change stays up until the matching rowsRemoved
    // or layoutChanged reaches showSelection, which lowers it.
    connect(m_model, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] { m_showingSelection = true; });
    m_list->setObjectName(QStringLiteral("scriptList"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new ScriptRowDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    // Holds because the delegate's size hint ignores the index: it depends on the width and the
    // two fonts alone.
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    m_list->setAccessibleName(tr("Manus"));
    column->addWidget(m_list, 1);

    connect(m_newScript, &QAbstractButton::clicked, &m_app, &AppModel::newScript);
    connect(m_import, &QAbstractButton::clicked, this, &ScriptSidebar::importRequested);
    connect(m_search, &SearchField::textChanged, m_model, &ScriptListModel::setSearch);
    // The user's choice of a row, by pointer or keys, selects its script. A row that goes away
    // under the search moves nothing: the selection stays with the model.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        // An invalid current row, as when the list runs empty, is no choice either and must not
        // clear the model's selected script.
        if (m_showingSelection || !current.isValid())
            return;
        m_app.setSelectedID(current.data(ScriptListModel::IdRole).toUuid());
    });
    connect(m_list, &QListView::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex row = m_list->indexAt(at);
        if (!row.isValid())
            return;
        // exec returns once the menu has closed, so the menu can be deleted right after it;
        // contextMenu leaves that to its caller.
        QMenu* menu = contextMenu(row.row());
        menu->exec(m_list->viewport()->mapToGlobal(at));
        delete menu;
    });
    // A new selected script is scrolled into view, whereas the row changes below pass false so
    // that the scroll position stays put.
    connect(&m_app, &AppModel::selectedIDChanged, this, [this] { showSelection(true); });
    // Afterwards the current row follows the selected script again.
    for (auto changed : { &QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved })
        connect(m_model, changed, this, [this] { showSelection(false); });
    connect(m_model, &QAbstractItemModel::layoutChanged, this, [this] { showSelection(false); });
    showSelection(true);
}

void ScriptSidebar::setImportAvailable(bool available)
{
    m_import->setVisible(available);
}

QMenu* ScriptSidebar::contextMenu(int row)
{
    auto* menu = new QMenu(m_list);
    const QUuid id = m_model->index(row).data(ScriptListModel::IdRole).toUuid();
    QAction* remove = menu->addAction(tr("Radera"));
    remove->setObjectName(QStringLiteral("deleteScript"));
    // The action holds the id, not the row, because rows may shift while the menu is open. The
    // script is looked up when the action fires; if it is gone by then, nothing happens. The
    // return right after the deletion keeps the loop from going on over a list that may have
    // changed.
    connect(remove, &QAction::triggered, this, [this, id] {
        for (const Script& script : m_app.scripts()) {
            if (script.id == id) {
                m_app.deleteScript(script);
                return;
            }
        }
    });
    return menu;
}

void ScriptSidebar::showSelection(bool reveal)
{
    // A selected script that the search hides gives -1, and then the list shows no selection
    // although the application model still has one.
    const int row = m_model->rowOf(m_app.selectedID());
    QItemSelectionModel* selection = m_list->selectionModel();
    m_showingSelection = true;
    if (row < 0) {
        selection->clear();
    } else {
        const QModelIndex index = m_model->index(row);
        if (selection->currentIndex() != index)
            selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        if (reveal)
            m_list->scrollTo(index);
    }
    // Also ends the span begun by the signals sent before a removal or a layout change, so each of
    // those needs this call afterwards.
    m_showingSelection = false;
}

void ScriptSidebar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Color::sRail().resolved(*this));
}

} // namespace velmora
