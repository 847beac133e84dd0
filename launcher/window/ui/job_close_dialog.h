// The question a close request meets while a background job runs: wait
// for the job, or cancel it and close once it has ended.
#pragma once

enum JobCloseAnswer {
  kJobCloseNone = 0,    // no answer this frame
  kJobCloseWait = 1,    // the modal closed; the job goes on
  kJobCloseCancel = 2,  // the modal closed; the caller cancels the job
};

// Call every frame between new-frame and render, outside any window.
// `open` asks for the modal; it closes when `open` goes false or when the
// user answers, and the answer is returned in that frame. Keyboard and pad
// navigation start on "Wait".
JobCloseAnswer draw_job_close_dialog(bool open);
// Whether the last frame asked for it. Popups at one level replace each
// other, so the job's progress dialog steps aside meanwhile.
bool job_close_dialog_asked();
