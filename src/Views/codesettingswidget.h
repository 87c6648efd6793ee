#pragma once

#include <QWidget>
#include <memory>

namespace tavero::orv::communication {
class WebSocketRequestManager;
}

// The Configuration-code page.
class CodeSettingsWidget : public QWidget {
    Q_OBJECT

public:
    explicit CodeSettingsWidget(std::shared_ptr<tavero::orv::communication::WebSocketRequestManager> manager,
                                QWidget* parent = nullptr);
    ~CodeSettingsWidget() override;

private:
    std::shared_ptr<tavero::orv::communication::WebSocketRequestManager> manager_;
};
