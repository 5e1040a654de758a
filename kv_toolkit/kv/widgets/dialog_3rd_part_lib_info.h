#pragma once

#include <QDialog>
#include <QString>

class QVBoxLayout;

namespace kv {

// Modal box listing the outside libraries an application uses: Qt first, then the added entries.
class dialog_3rd_part_lib_info : public QDialog {
    Q_OBJECT
public:
    struct lib_info {
        QString name;
        QString description;
        QString license_resource;  // resource or file with the full licence text; empty for none

        // Name, notice and, when there is a licence resource, a read-only text view of it.
        QVBoxLayout* create_layout() const;
    };

    explicit dialog_3rd_part_lib_info(QWidget* parent = nullptr);

    void add(const lib_info& info);

public slots:
    // Fixes the size to the current size hint, then runs the box.
    int exec() override;

private:
    QVBoxLayout* main_layout = nullptr;
};

}  // namespace kv
