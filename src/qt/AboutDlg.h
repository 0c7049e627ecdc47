// The About box: the program's icon, name and version, and the maker's notice.
#pragma once

#include <QDialog>

namespace tarnwick {

class CAboutDlg : public QDialog {
    Q_OBJECT

  public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace tarnwick
