#pragma once

#include <QWidget>

#include <map>

class DiagItemsModel;
class DiagMessagesModel;
class J7DiagViewModel;
class QLabel;
class QPlainTextEdit;
class QTableView;
class QTableWidget;
class QToolButton;
class WrapLayout;

// The hidden diagnostics screen of the connection to the trading server (route "/j7diag"):
// session summary, connection events, the session's figures and the journaled messages, with
// pause, refresh, copy and clear. Owns its view model; UI thread.
class J7DiagPage final : public QWidget
{
    Q_OBJECT
public:
    static constexpr char kRoute[] = "/j7diag";

    // Reads the process's client journal and the service's counters.
    explicit J7DiagPage(QWidget *parent = nullptr);
    // Reads the given view model (tests); the page takes it over.
    explicit J7DiagPage(J7DiagViewModel *viewModel, QWidget *parent = nullptr);
    ~J7DiagPage() override;

    J7DiagViewModel *viewModel() const { return _vm; }
    DiagMessagesModel *messagesModel() const { return _messages; }
    QTableView *messagesView() const { return _messagesView; }
    QWidget *cardBody(const QString &name) const;
    QToolButton *cardHeader(const QString &name) const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void build();
    QWidget *addCard(const QString &name, QWidget *body);
    void refreshView();
    void applySizes();
    void showNotice(const QString &title, const QString &message);

    J7DiagViewModel *_vm;
    QLabel *_title = nullptr;
    QToolButton *_pause = nullptr;
    QTableWidget *_online = nullptr;
    QPlainTextEdit *_events = nullptr;
    QLabel *_status = nullptr;
    QWidget *_groups = nullptr;
    WrapLayout *_groupsLayout = nullptr;
    DiagMessagesModel *_messages = nullptr;
    QTableView *_messagesView = nullptr;
    struct Card {
        QToolButton *header;
        QWidget *body;
    };
    std::map<QString, Card> _cards;
};
