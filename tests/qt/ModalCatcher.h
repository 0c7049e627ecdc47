// Answers the modal boxes that the dialog opens (message boxes, the About box) while a test
// drives it, and keeps what they said.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>

namespace tarnwick::test {

class ModalCatcher : public QObject {
  public:
    // onModal, when given, sees each box before it is closed (to look at it or take a picture).
    explicit ModalCatcher(std::function<void(QDialog&)> onModal = {})
        : m_OnModal(std::move(onModal)) {
        m_Timer.setInterval(5);
        connect(&m_Timer, &QTimer::timeout, this, &ModalCatcher::Poll);
        m_Timer.start();
    }

    QStringList texts;     // message box texts, in order
    QStringList captions;  // their window titles
    QStringList others;    // titles of other modal dialogs

  private:
    void Poll() {
        auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (modal == nullptr || !modal->isVisible()) return;
        if (m_OnModal) m_OnModal(*modal);
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            texts << box->text();
            captions << box->windowTitle();
        } else {
            others << modal->windowTitle();
        }
        modal->accept();
    }

    std::function<void(QDialog&)> m_OnModal;
    QTimer m_Timer;
};

}  // namespace tarnwick::test
