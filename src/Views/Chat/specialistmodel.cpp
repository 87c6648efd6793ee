/*
 * Keeps the entries in one vector that is replaced whole, so a model row is simply an index into
 * it for both the displayed names and getData.
 */
#include "Views/Chat/specialistmodel.h"

#include <utility>

using tavero::orv::entities::chat::UserChat;

SpecialistModel::SpecialistModel(QObject* parent) : QAbstractListModel(parent) {}

int SpecialistModel::rowCount(const QModelIndex&) const {
    return static_cast<int>(specialists.size());
}

QVariant SpecialistModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= specialists.size()) {
        return {};
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole) {
        return {};
    }
    return QString::fromStdString(specialists[static_cast<std::size_t>(index.row())].name);
}

UserChat SpecialistModel::getData(int row) const {
    // at() throws std::out_of_range for a row outside the list; a negative row becomes a huge
    // index and throws too.
    return specialists.at(static_cast<std::size_t>(row));
}

void SpecialistModel::populate(std::vector<UserChat> entries) {
    beginResetModel();
    specialists = std::move(entries);
    endResetModel();
}
