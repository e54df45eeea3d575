#include "modal_driver.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <deque>

namespace fanbench::monitor {

namespace {

// Acts on modal windows as they are shown: a window's Show event queues a look at the
// active modal window, which runs once the window's own event loop has started.
class ModalWatcher : public QObject {
  public:
    ModalWatcher() { qApp->installEventFilter(this); }

    void add(std::function<void(QWidget*)> act) {
        pending_.push_back(std::move(act));
        lookSoon();  // the window may be up already
    }
    void clear() { pending_.clear(); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && !pending_.empty() && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->isWindow())
            lookSoon();
        return false;
    }

  private:
    void lookSoon() {
        QTimer::singleShot(0, this, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (pending_.empty() || modal == nullptr || !modal->isVisible()) return;
            const std::function<void(QWidget*)> act = std::move(pending_.front());
            pending_.pop_front();
            act(modal);
        });
    }

    std::deque<std::function<void(QWidget*)>> pending_;
};

ModalWatcher& watcher() {
    static ModalWatcher* instance = new ModalWatcher;
    return *instance;
}

}  // namespace

void whenModal(std::function<void(QWidget*)> act) {
    watcher().add(std::move(act));
}

void forgetPendingModalActions() {
    watcher().clear();
}

}  // namespace fanbench::monitor
