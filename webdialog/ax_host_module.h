#pragma once

// Component-hosting support for the hidden web page dialog: initialised for
// the life of the object on the GUI thread.
class CAxHostModule {
public:
    CAxHostModule();
    ~CAxHostModule();
    CAxHostModule(const CAxHostModule&) = delete;
    CAxHostModule& operator=(const CAxHostModule&) = delete;

private:
    bool m_initialised;
};
