#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "printing/ReportExpr.h"

namespace sc::testing {

// The text of a PDF file as poppler's pdftotext reads it (layout kept), or a failure.
std::string PdfText(const std::string& path);
int PdfPages(const std::string& path);

// A dataset table from columns and rows, for reports fed without a database.
report::DataTable Table(std::vector<std::string> columns, std::vector<std::vector<db::Value>> rows);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& data);

// Runs a CUPS command-line tool in the C locale (its texts are compared); its exit code, -1 when it hangs.
int Tool(const QString& program, const QStringList& args, QString* output = nullptr);

// A small JPEG picture (solid colour), encoded with libjpeg.
std::string MakeJpeg(int width, int height);

}  // namespace sc::testing
