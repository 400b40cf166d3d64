// What the ensemble creation wizard edits, step by step: name and contact
// e-mail as typed, the picked picture, the template search and the part list.
// It talks to no server and stores nothing; create() hands the result back
// as a draft that the account hub sends to the server.
#pragma once

#include "core/models/content_rows_model.h"
#include "data/account/models/ensemble.h"
#include "features/account/models/ensemble_template.h"

#include <QCoro/QCoroQmlTask>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The wizard's result: an ensemble with a draft-local id, the name and e-mail
// as typed, the picture's file path as avatarUrl and the parts in screen order.
struct EnsembleDraft {
    Ensemble ensemble;
};
Q_DECLARE_METATYPE(EnsembleDraft)

class EnsembleCreateViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int step READ step NOTIFY stepChanged FINAL)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged FINAL)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged FINAL)
    Q_PROPERTY(QString avatarPath READ avatarPathText WRITE setAvatarPathText NOTIFY avatarPathChanged FINAL)
    Q_PROPERTY(QString templateQuery READ templateQuery WRITE setTemplateQuery NOTIFY templateQueryChanged FINAL)
    Q_PROPERTY(QList<EnsemblePart> parts READ parts WRITE setParts NOTIFY partsChanged FINAL)
    // The parts as list rows ("partId", "name"), changed in place row by row.
    Q_PROPERTY(ContentRowsModel *partRows READ partRows CONSTANT FINAL)
    Q_PROPERTY(bool canGoNext READ canGoNext NOTIFY canGoNextChanged FINAL)
    Q_PROPERTY(QList<EnsembleTemplate> filteredTemplates READ filteredTemplates NOTIFY filteredTemplatesChanged FINAL)
public:
    explicit EnsembleCreateViewModel(QObject *parent = nullptr);

    int step() const { return m_step; }
    const QString &name() const { return m_name; }
    const QString &email() const { return m_email; }
    const std::optional<QString> &avatarPath() const { return m_avatarPath; }
    QString avatarPathText() const { return m_avatarPath.value_or(QString()); }
    const QString &templateQuery() const { return m_templateQuery; }
    const QList<EnsemblePart> &parts() const { return m_parts; }
    ContentRowsModel *partRows() const { return m_partRows; }
    bool canGoNext() const;
    QList<EnsembleTemplate> filteredTemplates() const;

    void setName(const QString &name);
    void setEmail(const QString &email);
    void setAvatarPath(std::optional<QString> path);
    // QML's form: "" clears the picture.
    void setAvatarPathText(const QString &path);
    void setTemplateQuery(const QString &query);
    // The wizard's reorder publishes the moved list itself.
    void setParts(QList<EnsemblePart> parts);

    Q_INVOKABLE void nextStep();
    Q_INVOKABLE void prevStep();
    // Replaces the parts with the template's, each with a fresh id, and moves on.
    Q_INVOKABLE void applyTemplate(const EnsembleTemplate &ensembleTemplate);
    // Both refuse a name that another part has (case aside): false then, and
    // the list stays as it was.
    Q_INVOKABLE bool addPart(const QString &name);
    Q_INVOKABLE bool updatePart(const QString &id, const QString &name);
    // What stands against giving the part `exceptId` (none: a new part) that
    // name, as the part-name dialog shows it; empty when nothing does.
    Q_INVOKABLE QString partNameProblem(const QString &name, const QString &exceptId = QString()) const;
    Q_INVOKABLE void removePart(const QString &id);
    // Moves the part at `from` so that it ends up at `to` (counted after the removal).
    Q_INVOKABLE void movePart(int from, int to);

    // None while the current step may not be left forwards.
    QCoro::Task<std::optional<EnsembleDraft>> create();
    // QML's form: the draft as a value the page pops to its opener, or
    // undefined when none was made.
    Q_INVOKABLE QCoro::QmlTask makeDraft();

Q_SIGNALS:
    void stepChanged();
    void nameChanged();
    void emailChanged();
    void avatarPathChanged();
    void templateQueryChanged();
    void partsChanged();
    void canGoNextChanged();
    void filteredTemplatesChanged();

private:
    static QString newId();
    void setStep(int step);
    void publishParts(QList<EnsemblePart> parts);

    int m_step = 0;
    QString m_name;
    QString m_email;
    std::optional<QString> m_avatarPath;
    QString m_templateQuery;
    QList<EnsemblePart> m_parts;
    ContentRowsModel *m_partRows;
};
