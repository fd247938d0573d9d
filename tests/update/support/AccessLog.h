#pragma once

#include <QByteArray>
#include <QList>

// One request in the access log of NginxServer, which writes accessLogFormat.
struct AccessRecord {
    qint64 connection = 0; // nginx's serial number of the connection
    qint64 connectionRequests = 0; // this request's place on its connection, from 1
    QByteArray scheme; // http or https
    QByteArray request; // the request line: "GET /projects/kelvaro/info.ver HTTP/1.1"
    int status = 0;
    qint64 bodyBytesSent = 0;
    QByteArray range; // the Range header, empty when there was none
    QByteArray ifRange; // the If-Range header, empty when there was none
    QByteArray protocol; // HTTP/1.1, HTTP/2.0

    QByteArray method() const { return request.split(' ').value(0); }
    QByteArray target() const { return request.split(' ').value(1); }
};

// The log_format directive's format string, fields separated by tabs.
extern const QByteArray accessLogFormat;

// The records of a log in accessLogFormat, in its order. A line that does not parse stops the test.
QList<AccessRecord> parseAccessLog(const QByteArray& log);

// The records whose request target is target.
QList<AccessRecord> requestsFor(const QList<AccessRecord>& records, const QByteArray& target);
// How many connections carried the records.
int connectionCount(const QList<AccessRecord>& records);
qint64 bodyBytesSent(const QList<AccessRecord>& records);
