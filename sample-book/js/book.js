// Marks the page as read by the script and tells the reader so.
document.addEventListener("DOMContentLoaded", function () {
  document.documentElement.setAttribute("data-script", "ran");
  var status = document.getElementById("script-status");
  if (status) {
    status.textContent = document.documentElement.lang === "ko"
      ? "스크립트가 실행되었습니다 · Script ran"
      : "Script ran · 스크립트가 실행되었습니다";
    status.className = "status ready";
  }
});
