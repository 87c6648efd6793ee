#pragma once

#include <QAbstractListModel>
#include <vector>

#include "Entities/Chat/userchat.h"

// The specialists of the last search answer, in the order received; offers their names to the
// search completer.
class SpecialistModel : public QAbstractListModel {
    Q_OBJECT

public:
    explicit SpecialistModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // The entry at `row` (a row of this model).
    tavero::orv::entities::chat::UserChat getData(int row) const;
    // Replaces the list in one model reset.
    void populate(std::vector<tavero::orv::entities::chat::UserChat> entries);

private:
    std::vector<tavero::orv::entities::chat::UserChat> specialists;
};
