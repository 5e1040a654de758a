#pragma once

#include <QAbstractButton>
#include <QMessageBox>

#include "modal_answerer.h"

// Answers the next modal message box with the given button and remembers what it showed.
class box_answerer : public modal_answerer<QMessageBox> {
public:
    explicit box_answerer(QMessageBox::StandardButton answer)
        : modal_answerer<QMessageBox>([this, answer](QMessageBox* box) {
              text = box->text();
              for (QAbstractButton* b : box->buttons()) button_texts << b->text();
              if (QAbstractButton* b = box->button(answer)) {
                  b->click();
              } else {
                  box->reject();
              }
          }) {}

    QString text;
    QStringList button_texts;
};
