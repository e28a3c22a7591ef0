;;; compilation_entries.el --- the entries Emacs' compilation mode finds in a file of messages
;; Usage: emacs --batch -Q -l compilation_entries.el MESSAGES OUT
;; Writes one line "FILE:LINE:COL" per entry, FILE as compilation mode resolved it, LINE and
;; COL as it would visit them (columns from 1, as the messages count them; "nil" for none).
(require 'compile)
(let* ((messages (nth 0 command-line-args-left))
       (out (nth 1 command-line-args-left))
       (lines '()))
  (setq command-line-args-left nil)
  (setq compilation-first-column 1)
  (with-current-buffer (find-file-noselect messages)
    (compilation-mode)
    (compilation--ensure-parse (point-max))
    (goto-char (point-min))
    ;; Each entry's text carries its message; the first may start the buffer.
    (let ((pos (point-min)))
      (while pos
        (let ((message (get-text-property pos 'compilation-message)))
          (when message
            (let* ((loc (compilation--message->loc message))
                   (file (caar (compilation--loc->file-struct loc))))
              (push (format "%s:%s:%s" file (compilation--loc->line loc) (compilation--loc->col loc))
                    lines))))
        (setq pos (next-single-property-change pos 'compilation-message)))))
  (with-temp-file out
    (dolist (line (nreverse lines))
      (insert line "\n"))))
