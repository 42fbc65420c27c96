#pragma once

#include "core/backend/backend_client.h"

#include <QHttpMultiPart>
#include <QJsonObject>

#include <memory>

// The multipart form of a record body with files: the JSON body as the form field "@jsonPayload",
// then one part per file, named after its field. Throws AppException when a file cannot be read.
std::unique_ptr<QHttpMultiPart> buildMultipartBody(const QJsonObject& body, const QList<FileUpload>& files);

// The file name a part carries: the last segment of the path, with characters that would break the
// part header (quotes, backslashes, line breaks) replaced.
QString uploadFileName(const QString& filePath);
