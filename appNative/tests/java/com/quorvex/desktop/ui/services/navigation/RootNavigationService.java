package com.quorvex.desktop.ui.services.navigation;

public class RootNavigationService {
  public native void setDelegate(Object delegate);

  public native void destroyAppDelegate();
}
