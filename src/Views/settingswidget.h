#pragma once

#include <QWidget>
#include <memory>

namespace tavero::orv::communication {
class WebSocketRequestManager;
}

// The Settings page: passwords, confirmation switch, host URL and support group.
class SettingsWidget : public QWidget {
    Q_OBJECT

public:
    explicit SettingsWidget(std::shared_ptr<tavero::orv::communication::WebSocketRequestManager> manager,
                            QWidget* parent = nullptr);
    ~SettingsWidget() override;

    void RefreshConfiguration();

Q_SIGNALS:
    void LoadingStarted();
    void LoadingCompleted();

public Q_SLOTS:
    void OnHostUrlChanged(const QString& text);
    void OnGroupCodeChanged(const QString& text);
    void OnMainPasswordConfigured(bool isConfigured);
    void OnRequireConfirmationConfigured(bool isConfigured);
    void OnOneTimePasswordConfigured(bool isConfigured);
    void OnOneTimePasswordChanged(const QString& text);

private:
    std::shared_ptr<tavero::orv::communication::WebSocketRequestManager> manager_;
};
