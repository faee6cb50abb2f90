// The control window: mode choice, Start, Done and the two clocks of a GIF
// recording. It owns the file dialog and the recording timer.
#pragma once

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/filedlg.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/timer.h>

// Id of the global hot key Alt+Shift+A.
constexpr int HOTKEY_SELECT = 1003;

// Builds the controls and connects every event to a handler that only skips.
class frame : public wxFrame {
public:
    frame(wxWindow* parent, wxWindowID id = wxID_ANY, const wxString& title = wxEmptyString,
          const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(380, 73),
          long style = wxCAPTION | wxCLOSE_BOX | wxSTAY_ON_TOP | wxFRAME_TOOL_WINDOW | wxTAB_TRAVERSAL);
    ~frame() override;

protected:
    wxPanel* m_panel;
    wxChoice* m_choice;
    wxButton* m_buttonStart;
    wxButton* m_buttonDone;
    wxStaticText* m_clockStart;
    wxStaticText* m_clockNow;

    virtual void OnActivate(wxActivateEvent& event) { event.Skip(); }
    virtual void OnClose(wxCloseEvent& event) { event.Skip(); }
    virtual void OnPaint(wxPaintEvent& event) { event.Skip(); }
    virtual void OnChoice(wxCommandEvent& event) { event.Skip(); }
    virtual void OnStart(wxCommandEvent& event) { event.Skip(); }
    virtual void OnDone(wxCommandEvent& event) { event.Skip(); }
};

// Where the members live: capture/controlframe.cpp defines the constructor,
// the event table, the handlers and CaptureToClipboard; gif/recorder.cpp the
// GIF recording (BeginRecording, OnTimer, FinishRecording);
// still/imagecapture.cpp the image branch (CaptureToImageFile).
class proframe : public frame {
public:
    proframe();
    ~proframe() override;

    // The GIF recording's steps, run from Start, the timer and Done.
    void BeginRecording();
    // Opens the chosen file and starts the ticks, once the grabs may follow.
    void RecordIntoChosenFile();
    void FinishRecording();

protected:
    void OnActivate(wxActivateEvent& event) override;
    void OnClose(wxCloseEvent& event) override;
    void OnChoice(wxCommandEvent& event) override;
    void OnStart(wxCommandEvent& event) override;
    void OnDone(wxCommandEvent& event) override;
    void OnHotKey(wxKeyEvent& event);
    void OnTimer(wxTimerEvent& event);

private:
    friend class proframeprobe;  // in-process tests drive the handlers and read the timer

    void CaptureToClipboard();
    void CaptureToImageFile();

    wxTimer m_timer;
    bool m_shownBefore = false;  // once shown, the toolkit takes no opacity
    wxFileDialog* m_fileDialog;
    // The format the last confirmed dialog of the GIF mode chose (RecordingFormat).
    int m_recordingFormat = 0;

    wxDECLARE_EVENT_TABLE();
};

// Copies the last grab into the capture bitmap and offers it on the
// clipboard (the clipboard mode and `tarnwick --grab --clipboard`). False
// when there is nothing to offer or the clipboard cannot be taken; failure
// then says why in one line.
bool PutCaptureOnClipboard(wxString* failure);
